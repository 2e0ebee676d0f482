#pragma once
// The heartbeat packet editor: a fixed-size dialog, created hidden at start and shown without
// blocking the other windows.
#include <QDialog>

#include <memory>

namespace Ui {
class TForm3;
}

class TForm3 : public QDialog
{
    Q_OBJECT

public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

    Ui::TForm3* ui() const { return m_ui.get(); }

private:
    std::unique_ptr<Ui::TForm3> m_ui;
};
