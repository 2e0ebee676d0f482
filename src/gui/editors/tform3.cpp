#include "tform3.h"

#include "ui_tform3.h"

TForm3::TForm3(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::TForm3>())
{
    m_ui->setupUi(this);
    setFixedSize(size());
}

TForm3::~TForm3() = default;
