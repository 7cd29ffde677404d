#pragma once

#include <QString>
#include <stdexcept>

// The one exception type that abandons an operation. Its text is what the user reads in the
// application's error box, so it is worded for people, not for logs.
class TunviraError : public std::runtime_error {
public:
    explicit TunviraError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &Message() const { return m_message; }

private:
    QString m_message;
};
