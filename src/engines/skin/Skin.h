#pragma once

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <memory>
#include <vector>

#include "engines/skin/SkinLayout.h"

class QWidget;
class SkinImage;
class SkinSurface;
class TSkin;

// The three small interfaces a skin object may offer. A caller reaches them through the
// Query* calls of ISkinObject, which answer nullptr when the object lacks the interface.
class ISkinText {
public:
    virtual void SetObjectText(const QString &text) = 0;
    virtual QString GetObjectText() const = 0;

protected:
    ~ISkinText() = default;
};

class ISkinCommon {
public:
    // Repaints the object now (text and bar changes show after this).
    virtual void RedrawObject() = 0;

protected:
    ~ISkinCommon() = default;
};

class ISkinBar {
public:
    virtual int GetBarPosition() const = 0;
    // Clamped to the range the skin file gives the bar.
    virtual void SetBarPosition(int position) = 0;

protected:
    ~ISkinBar() = default;
};

class ISkinObject {
public:
    virtual ~ISkinObject() = default;
    virtual QString GetObjectName() const = 0;
    virtual ISkinText *QueryText() = 0;
    virtual ISkinCommon *QueryCommon() = 0;
    virtual ISkinBar *QueryBar() = 0;
};

// One named object of a skinned window. Owned by its SkinnedWindow; lives as long as the
// skin selected for that window.
class SkinObject final : public ISkinObject, public ISkinText, public ISkinCommon, public ISkinBar {
public:
    SkinObject(const SkinObjectSpec &spec, SkinSurface *surface);

    QString GetObjectName() const override { return m_spec.Name; }
    ISkinText *QueryText() override;
    ISkinCommon *QueryCommon() override { return this; }
    ISkinBar *QueryBar() override;

    void SetObjectText(const QString &text) override;
    QString GetObjectText() const override { return m_text; }
    void RedrawObject() override;
    int GetBarPosition() const override { return m_position; }
    void SetBarPosition(int position) override;

    // Window-side state: a checked object of a group draws as the group's current entry
    // (the view buttons). Clicking an object of a group checks it and unchecks the others.
    bool IsChecked() const { return m_checked; }
    void SetChecked(bool checked);
    // Window-side state: an alternate button draws its AltIcon and offers its AltTip.
    bool IsAlternate() const { return m_alternate; }
    void SetAlternate(bool alternate);
    QString CurrentTip() const;

    const SkinObjectSpec &Spec() const { return m_spec; }
    // Where the object stands in its window now: the skin's rectangle moved or grown with the
    // window (SkinSpec::Stretch).
    QRect Rect() const { return m_rect; }
    void Place(const QRect &rect) { m_rect = rect; }

private:
    SkinObjectSpec m_spec;
    QRect m_rect;
    SkinSurface *m_surface;
    QString m_text;
    int m_position = 0;
    bool m_checked = false;
    bool m_alternate = false;
};

// The skin state of one window: the selected skin and its objects.
class SkinnedWindow {
public:
    SkinnedWindow(TSkin *skin, QWidget *window);
    ~SkinnedWindow();

    // Names compare exactly, with case; nullptr when the selected skin has no such object.
    ISkinObject *FindObject(const QString &name) const;
    SkinObject *Object(const QString &name) const;
    // Checks the object and unchecks the rest of its group, as a click on it does; for views
    // entered without a click (the command-line start enters the library).
    void CheckObject(SkinObject *object);
    const std::vector<std::unique_ptr<SkinObject>> &Objects() const { return m_objects; }
    QWidget *Window() const { return m_window; }
    const SkinSpec *Skin() const { return m_spec; }
    QString SkinName() const { return m_spec ? m_spec->Name : QString(); }
    // How much larger than the skin the window is (never negative).
    QSize Extra() const;
    // Places the objects, and moves the window's other children laid over the skin, for the
    // window's present size: those right of the stretch column (below the stretch row) follow
    // the right (bottom) edge, those crossing it grow. Children are kept in skin pixels until
    // the window first grows; one made later must be placed by its maker.
    void Fit();

private:
    friend class TSkin;
    void Select(const SkinSpec *spec);

    TSkin *m_skin;
    QPointer<QWidget> m_window;
    QPointer<SkinSurface> m_surface; // child of m_window, lowest in its stacking order
    const SkinSpec *m_spec = nullptr;
    std::vector<std::unique_ptr<SkinObject>> m_objects;
    QSize m_childrenExtra{0, 0}; // the growth the window's children were last placed for
};

// The skin control. Loads a skin file (a Qt binary resource bundle holding "skin.json" and
// its images), paints the windows it skins underneath their child widgets and reports what the
// user does on the named objects. User-interface thread only.
class TSkin : public QObject {
    Q_OBJECT

public:
    explicit TSkin(QObject *parent = nullptr);
    ~TSkin() override;

    // False with ErrorText() set when the file is missing, not a bundle, or its layout or an
    // image it names is broken. A failed load keeps the skin loaded before.
    bool LoadSkinFile(const QString &path);
    QString ErrorText() const { return m_error; }
    bool IsLoaded() const { return !m_skins.empty(); }
    QStringList SkinNames() const;

    // Paints the skin under the window's children and routes mouse events to its objects.
    // The first skin of the file applies until SelectWindowSkin chooses another. A window not
    // yet shown is made frameless, since the skin draws its frame.
    void SkinWindow(QWidget *window);
    // False when the file has no skin of that name; the window keeps its skin then.
    bool SelectWindowSkin(QWidget *window, const QString &skinName);
    SkinnedWindow *GetWindowSkin(QWidget *window) const;

    // An image of the loaded bundle by its layout path; nullptr when not loaded.
    const SkinImage *Image(const QString &path) const;
    // The bundle's image drawn in one colour, for controls laid over the skin (the mute
    // buttons use "images/speaker.svg" and "images/mute.svg"). Null when the image is absent.
    QPixmap RenderIcon(const QString &path, const QSize &size, const QColor &ink,
                       qreal ratio = 1.0) const;

signals:
    void OnClick(ISkinObject *source);
    // x and y are relative to the object's top-left corner.
    void OnMouseDown(ISkinObject *source, Qt::MouseButton button, int x, int y);
    void OnMouseUp(ISkinObject *source, Qt::MouseButton button, int x, int y);
    // Sent while a bar's thumb moves under the pointer, with the bar's new position.
    void OnScrollTrack(ISkinObject *source, int newPos);

private:
    friend class SkinSurface;
    const SkinSpec *FindSkin(const QString &name) const;
    void ForgetWindow(QWidget *window);
    void UnregisterBundle();

    QString m_error;
    QByteArray m_bundle; // registered with Qt under m_root; must outlive the registration
    QString m_root; // empty when no bundle is registered
    QHash<QString, std::shared_ptr<SkinImage>> m_images;
    std::vector<SkinSpec> m_skins;
    QHash<QWidget *, SkinnedWindow *> m_windows; // owned
};
