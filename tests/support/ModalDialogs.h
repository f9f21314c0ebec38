#pragma once

// Answers the modal dialogs and message boxes that the product opens, from the test itself: a timer waits for
// the next modal widget of the expected class and hands it to the test's answer.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace tarntest {

// Calls answer(dialog) on the next modal widget of class Dialog that shows up, polling every 20 ms.
template <typename Dialog> void whenModal(std::function<void(Dialog *)> answer)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}

// What a message box said, recorded by acceptMessageBox.
struct MessageBoxRecord
{
    bool shown = false;
    QString title;
    QString text;
    int buttonCount = 0;
};

// Records the next message box and closes it with the given button, or with its Ok button by default.
inline std::shared_ptr<MessageBoxRecord> answerNextMessageBox(QMessageBox::StandardButton answer)
{
    auto record = std::make_shared<MessageBoxRecord>();
    whenModal<QMessageBox>([record, answer](QMessageBox *box) {
        record->shown = true;
        record->title = box->windowTitle();
        record->text = box->text();
        record->buttonCount = int(box->buttons().size());
        if (QAbstractButton *button = box->button(answer))
            button->click();
        else
            box->accept();
    });
    return record;
}

inline std::shared_ptr<MessageBoxRecord> acceptNextMessageBox()
{
    return answerNextMessageBox(QMessageBox::Ok);
}

// Types the path into the dialog's file name field, as a user would. (selectFile() of a file that does not
// exist yet may select its folder instead while the dialog is still reading that folder.) A file the
// dialog suggested is unselected first, as the user's typing replaces it.
inline void typeFileName(QFileDialog *dialog, const QString &path)
{
    for (QAbstractItemView *list : dialog->findChildren<QAbstractItemView *>())
        list->clearSelection();
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!edit)
        qFatal("the file dialog has no file name field");
    edit->setText(path);
}

// Types the path into the next file dialog and accepts it; an empty path cancels the dialog instead.
inline std::shared_ptr<QStringList> answerNextFileDialog(const QString &path)
{
    auto seen = std::make_shared<QStringList>(); // caption, then the name filters
    whenModal<QFileDialog>([path, seen](QFileDialog *dialog) {
        *seen << dialog->windowTitle() << dialog->nameFilters();
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        typeFileName(dialog, path);
        static_cast<QDialog *>(dialog)->accept(); // the file dialog's own accept() checks the choice
    });
    return seen;
}

} // namespace tarntest
