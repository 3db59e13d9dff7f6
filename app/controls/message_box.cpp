/*
 * Builds a MessageBoxCall for each message or question and hands it to a replaceable handler, or
 * to a modal QMessageBox when none is set. Messages and questions have separate handlers, because
 * only a question returns an answer. Replacing one handler leaves the other kind of box as it was.
 */
#include "app/controls/message_box.h"

#include <QMessageBox>

namespace tarvolin {

namespace {

// Question does not arrive here, as askQuestion runs its own box, so the last branch serves Error
// alone.
void showModal(QWidget* parent, const MessageBoxCall& call) {
    QMessageBox box(parent);
    box.setWindowTitle(call.caption);
    box.setText(call.text);
    if (call.kind == MessageKind::OkCancel) {
        box.setIcon(QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    } else if (call.kind == MessageKind::Information) {
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
    } else {
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Ok);
    }
    // The result is dropped, so callers cannot tell OK from Cancel.
    box.exec();
}

MessageBoxHandler& handler() {
    static MessageBoxHandler current;
    return current;
}

void show(QWidget* parent, const MessageBoxCall& call) {
    if (handler())
        handler()(parent, call);
    else
        showModal(parent, call);
}

QuestionHandler& questionHandler() {
    static QuestionHandler current;
    return current;
}

} // namespace

void setQuestionHandler(QuestionHandler replacement) {
    questionHandler() = std::move(replacement);
}

bool askQuestion(QWidget* parent, const QString& text) {
    const MessageBoxCall call{MessageKind::Question, QStringLiteral("Tarvolin"), text};
    if (questionHandler()) return questionHandler()(parent, call);
    QMessageBox box(parent);
    box.setWindowTitle(call.caption);
    box.setText(call.text);
    box.setIcon(QMessageBox::Warning);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Enter pressed without reading must not confirm something that cannot be undone.
    box.setDefaultButton(QMessageBox::No);
    // Closing the box with Escape counts as No, the button Qt takes for escape here.
    return box.exec() == QMessageBox::Yes;
}

void setMessageBoxHandler(MessageBoxHandler replacement) {
    handler() = std::move(replacement);
}

void showOkCancelMessage(QWidget* parent, const QString& text, const QString& caption) {
    show(parent, {MessageKind::OkCancel, caption, text});
}

void showStandardError(QWidget* parent, const QString& text) {
    show(parent, {MessageKind::Error, QStringLiteral("Tarvolin"), text});
}

void showInformation(QWidget* parent, const QString& text) {
    show(parent, {MessageKind::Information, QStringLiteral("Tarvolin"), text});
}

} // namespace tarvolin
