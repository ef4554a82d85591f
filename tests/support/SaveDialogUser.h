#pragma once
// A user of Qt's file dialog, driven through the dialog's window as a person
// would: waits for the name box to have the focus, types over it when given a
// text, presses Enter, then answers every box that comes up (Yes where it
// asks, OK where it tells) and presses Escape once the dialog is back without
// having taken a name. Built before the dialog is asked for.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace nm::test {

class SaveDialogUser {
public:
    explicit SaveDialogUser(std::optional<QString> typed = std::nullopt) : m_typed(std::move(typed))
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Step(); });
        m_timer.start(10);
    }

    // The name box's text as the dialog opened.
    std::string ShownName() const { return m_shownName.toStdString(); }
    // The texts of the boxes the dialog showed, in order.
    const std::vector<std::string>& Boxes() const { return m_boxes; }

private:
    enum class Stage { Opening, Entering, Entered, Done };

    void Step()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (m_clock.elapsed() > 60000) {
            ADD_FAILURE() << "the file dialog did not end";
            m_timer.stop();
            if (modal != nullptr)
                modal->close();
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box->property("nmAnswered").toBool())
                return;
            box->setProperty("nmAnswered", true);
            m_boxes.push_back(box->text().toStdString());
            QAbstractButton* answer = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)
                                                                    : box->button(QMessageBox::Ok);
            QWindow* window = box->windowHandle();
            const QPoint at = answer->mapTo(box, answer->rect().center());
            // Out of this tick: the answer may end a loop this tick runs in.
            QTimer::singleShot(0, [window, at] { QTest::mouseClick(window, Qt::LeftButton, {}, at); });
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr)
            return;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QWindow* window = dialog->windowHandle();
        switch (m_stage) {
        case Stage::Opening:
            if (name == nullptr || !name->hasFocus())
                return;
            m_shownName = name->text();
            m_stage = Stage::Entering;
            // Enter may run the dialog's own boxes, whose loops must see this timer.
            QTimer::singleShot(0, [this, window, name] {
                if (m_typed) {
                    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
                    for (const QChar c : *m_typed)
                        QTest::keyClick(window, c.toLatin1());
                    EXPECT_EQ(name->text(), *m_typed) << "typed into the name box";
                }
                QTest::keyClick(window, Qt::Key_Return);
                m_stage = Stage::Entered;
            });
            return;
        case Stage::Entered:
            m_stage = Stage::Done;
            QTimer::singleShot(0, [window] { QTest::keyClick(window, Qt::Key_Escape); });
            return;
        case Stage::Entering:
        case Stage::Done:
            return;
        }
    }

    std::optional<QString> m_typed;
    QTimer m_timer;
    QElapsedTimer m_clock;
    Stage m_stage = Stage::Opening;
    QString m_shownName;
    std::vector<std::string> m_boxes;
};

}  // namespace nm::test
