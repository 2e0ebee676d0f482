#pragma once
// A real main window for a test: a temp settings file, a working directory of the test's choice
// (with or without the wiring picture), the recording dialog responder, and helpers that size the
// window so its pages get an exact size.
#include "app/tform1.h"
#include "common/dialog_seam.h"
#include "support/child_process.h"
#include "support/recording_dialogs.h"
#include "tform1_controls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kx7l::test {

enum class tWiringPicture
{
    Missing,
    Present,
};

class tForm1Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_previousDir = QDir::currentPath();
        m_settingsFile = m_dir.filePath(QStringLiteral("settings.ini"));
        qputenv("KX7L_SETTINGS_FILE", m_settingsFile.toLocal8Bit());
        m_workDir = m_dir.filePath(QStringLiteral("cwd"));
        ASSERT_TRUE(QDir().mkpath(m_workDir));
        ASSERT_TRUE(QDir::setCurrent(m_workDir));
    }

    void TearDown() override
    {
        m_controls.reset();
        m_form.reset();
        QDir::setCurrent(m_previousDir);
        qunsetenv("KX7L_SETTINGS_FILE");
    }

    // Puts the picture the build painted into the working directory.
    void ProvideWiringPicture()
    {
        // The build paints it beside the programs, where the test programs are too.
        ASSERT_TRUE(QFile::copy(QString::fromStdString(test::BinaryPath("KX7L-520.bmp")),
                                QDir(m_workDir).filePath(QStringLiteral("KX7L-520.bmp"))));
    }

    TForm1& Form()
    {
        if (!m_form)
            m_form = std::make_unique<TForm1>();
        return *m_form;
    }
    // The window's controls, found by their designer names.
    const tForm1Controls& Ui()
    {
        if (!m_controls)
            m_controls = std::make_unique<tForm1Controls>(Form());
        return *m_controls;
    }

    TForm1& ShownForm()
    {
        TForm1& form = Form();
        if (!form.isVisible())
        {
            form.show();
            QCoreApplication::processEvents();
        }
        return form;
    }

    // Resizes the window so that every page is exactly `width` x `height`.
    void SetPageSize(int width, int height)
    {
        TForm1& form = ShownForm();
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const QSize page = Ui().TabSheet1->size();
            if (page == QSize(width, height))
                return;
            form.resize(form.width() + width - page.width(), form.height() + height - page.height());
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(Ui().TabSheet1->size(), QSize(width, height));
    }

    tRecordingDialogs m_dialogs;
    QTemporaryDir m_dir;
    QString m_settingsFile;
    QString m_workDir;

private:
    QString m_previousDir;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<tForm1Controls> m_controls;
};

} // namespace kx7l::test
