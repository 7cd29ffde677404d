#pragma once

#include <QString>
#include <functional>

class QWidget;

// The message boxes of the radio windows: notices with the information icon and questions
// with OK and Cancel, both under the caption "friendly reminds". User-interface thread only.
namespace Reminder {

void Notice(QWidget *owner, const QString &text);
// True for OK.
bool Ask(QWidget *owner, const QString &text);

// Tests answer in place of the user: question is false for a notice; the result is the
// answer to a question. An empty handler restores the real boxes.
using Handler = std::function<bool(bool question, const QString &text)>;
void SetHandler(Handler handler);

} // namespace Reminder
