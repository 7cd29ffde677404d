#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

// The station info page: a separate window with an embedded browser showing the page the
// station's server delivers. The browser is made on the first Open, so start-up pays nothing
// for it. Closing only hides the window.
//
// The addresses it opens come from station servers and station files: only http and https
// addresses are opened, anything else is refused with a notice. The embedded browser cannot
// run for the administrator (root) without giving up its sandbox, so there the page goes to
// the desktop's web browser instead.
class Tfm_set : public QWidget {
    Q_OBJECT
public:
    // streamAddress and homeAddress read the main window's `url` and `eurl` at the moment a
    // button is pressed; the page keeps no station of its own.
    Tfm_set(std::function<QString()> streamAddress, std::function<QString()> homeAddress,
            QWidget *parent = nullptr);

    // Navigates to the stream address and shows the window without blocking.
    void Open();
    // The address last navigated to.
    const QString &Address() const { return m_address; }
    bool HasBrowser() const { return m_browser != nullptr; }

    // A web address (http or https, with a host) ready to open; nullopt for anything else.
    static std::optional<QUrl> WebAddress(const QString &text);

    // Seam for tests: whether the program runs as the administrator.
    std::function<bool()> RunningAsRoot;
    // Hands an address to the desktop's web browser; false when none could be started.
    // ChildProcess::OpenUrl, so the browser inherits no descriptor of ours.
    std::function<bool(const QUrl &)> OpenInDesktop;

    QPushButton *Button1 = nullptr; // Close
    QPushButton *Button2 = nullptr; // Home
    QPushButton *Button3 = nullptr; // Station Info

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // False when nothing was opened in the window (refused, or handed to the desktop).
    bool Navigate(const QString &address);

    std::function<QString()> m_streamAddress;
    std::function<QString()> m_homeAddress;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_browser = nullptr; // WebBrowser1
    QString m_address;
};
