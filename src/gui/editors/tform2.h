#pragma once
// The parameter editor dialog. Created hidden at start; the main window retitles it and enables
// its controls as modules are selected.
#include <QDialog>

#include <memory>

namespace Ui {
class TForm2;
}

class TForm2 : public QDialog
{
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    Ui::TForm2* ui() const { return m_ui.get(); }

private:
    std::unique_ptr<Ui::TForm2> m_ui;
};
