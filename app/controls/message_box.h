// The two kinds of message box the program shows. Both go through one replaceable function so
// that a window can be driven without a person to press the buttons.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tarvolin {

enum class MessageKind {
    OkCancel, // plain box with OK and Cancel, no icon; the button pressed makes no difference
    Error,    // the standard error display: error icon and OK
    Information, // an outcome worth a look (a restore's report): information icon and OK
    Question,    // a yes/no question before something that cannot be undone: warning icon
};

struct MessageBoxCall {
    MessageKind kind;
    QString caption;
    QString text;
};

using MessageBoxHandler = std::function<void(QWidget* parent, const MessageBoxCall& call)>;

// Replaces how boxes are shown; an empty handler restores the modal Qt boxes.
void setMessageBoxHandler(MessageBoxHandler handler);

void showOkCancelMessage(QWidget* parent, const QString& text, const QString& caption);
// An error that a handler could not get past: shown, and the program goes on.
void showStandardError(QWidget* parent, const QString& text);
void showInformation(QWidget* parent, const QString& text);

// A question answered Yes (true) or No. It goes through its own replaceable function, which
// gives the answer; an empty one restores the modal box, No being its default button.
using QuestionHandler = std::function<bool(QWidget* parent, const MessageBoxCall& call)>;
void setQuestionHandler(QuestionHandler handler);
bool askQuestion(QWidget* parent, const QString& text);

} // namespace tarvolin
