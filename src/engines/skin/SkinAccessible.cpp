#include "engines/skin/SkinAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "engines/skin/Skin.h"
#include "engines/skin/SkinSurface.h"

namespace {

// What a skin object is to a screen reader; fixed for the object's life.
enum class Kind { Button, Toggle, Tab, Text, Bar };

Kind KindOf(const SkinObject &object) {
    const SkinObjectSpec &spec = object.Spec();
    switch (spec.Kind) {
    case SkinObjectKind::Text: return Kind::Text;
    case SkinObjectKind::Bar: return Kind::Bar;
    case SkinObjectKind::Button: break;
    }
    if (!spec.Group.isEmpty())
        return Kind::Tab;
    // A button with a second face (play turning pause) is a two-state button: checked while
    // the window shows the second face.
    if (!spec.AltTip.isEmpty() || !spec.AltIcon.isEmpty())
        return Kind::Toggle;
    return Kind::Button;
}

// One skin object. Owned by Qt's accessibility cache; the surface's interface creates it and
// removes it when the skin's objects are replaced. Every call checks the surface's generation
// first, since a client may hold it after the object it speaks for is gone.
class SkinObjectAccessible final : public QAccessibleInterface,
                                   public QAccessibleActionInterface,
                                   public QAccessibleValueInterface {
public:
    SkinObjectAccessible(SkinSurface *surface, SkinObject *object)
        : m_surface(surface), m_object(object), m_generation(surface->Generation()),
          m_kind(KindOf(*object)) {}

    bool isValid() const override { return m_surface && m_surface->Generation() == m_generation; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override {
        return m_surface ? m_surface->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *parent() const override {
        return m_surface ? QAccessible::queryAccessibleInterface(m_surface.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        const SkinObjectSpec &spec = m_object->Spec();
        switch (t) {
        case QAccessible::Name:
            if (m_kind == Kind::Text) {
                // What it shows; its tip while it shows nothing, so it is never nameless.
                const QString shown = m_object->GetObjectText().trimmed();
                return shown.isEmpty() ? spec.Tip : shown;
            }
            return !m_object->CurrentTip().isEmpty() ? m_object->CurrentTip() : spec.Label;
        case QAccessible::Description:
            return m_kind == Kind::Text ? spec.Tip : QString();
        case QAccessible::Value:
            return m_kind == Kind::Bar ? QString::number(m_object->GetBarPosition()) : QString();
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    // Screen pixels.
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect r = m_object->Rect();
        return QRect(m_surface->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::Role role() const override {
        switch (m_kind) {
        case Kind::Tab: return QAccessible::PageTab;
        case Kind::Text: return QAccessible::StaticText;
        case Kind::Bar: return QAccessible::Slider;
        case Kind::Button:
        case Kind::Toggle: break;
        }
        return QAccessible::Button;
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.invisible = !m_surface->isVisible();
        s.disabled = !m_surface->isEnabled();
        if (m_kind != Kind::Text) {
            s.focusable = true;
            s.focused = m_surface->hasFocus() && m_surface->FocusObject() == m_object;
        } else {
            s.readOnly = true;
        }
        if (m_kind == Kind::Tab) {
            s.selectable = true;
            s.selected = m_object->IsChecked();
        } else if (m_kind == Kind::Toggle) {
            s.checkable = true;
            s.checked = m_object->IsAlternate();
        }
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface && m_kind != Kind::Text && m_kind != Kind::Bar)
            return static_cast<QAccessibleActionInterface *>(this);
        if (type == QAccessible::ValueInterface && m_kind == Kind::Bar)
            return static_cast<QAccessibleValueInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        QStringList names{pressAction()};
        if (m_kind == Kind::Toggle)
            names << toggleAction();
        return names;
    }

    void doAction(const QString &name) override {
        if (!isValid() || !actionNames().contains(name))
            return;
        // Later, from the event loop: a button may open a menu or a dialog of its own loop,
        // and the tool that asked waits for its answer meanwhile.
        const QPointer<SkinSurface> surface = m_surface;
        const int generation = m_generation;
        const int index = surface->IndexOf(m_object);
        QTimer::singleShot(0, surface, [surface, generation, index] {
            if (surface && surface->Generation() == generation && index >= 0 &&
                index < int(surface->Objects().size()))
                surface->Press(surface->Objects()[size_t(index)].get());
        });
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    QVariant currentValue() const override { return isValid() ? m_object->GetBarPosition() : 0; }
    void setCurrentValue(const QVariant &value) override {
        if (isValid())
            m_surface->MoveBar(m_object, value.toInt());
    }
    QVariant maximumValue() const override { return isValid() ? m_object->Spec().Maximum : 0; }
    QVariant minimumValue() const override { return isValid() ? m_object->Spec().Minimum : 0; }
    QVariant minimumStepSize() const override { return isValid() ? m_object->Spec().Step : 0; }

private:
    QPointer<SkinSurface> m_surface;
    SkinObject *m_object; // valid while the surface's generation is m_generation
    int m_generation;
    Kind m_kind;
};

// The surface: a pane whose children are the skin's objects, in their stacking order (the
// order Tab walks them in).
class SkinSurfaceAccessible final : public QAccessibleWidget {
public:
    explicit SkinSurfaceAccessible(SkinSurface *surface)
        : QAccessibleWidget(surface, QAccessible::Pane) {}

    ~SkinSurfaceAccessible() override { DropChildren(); }

    int childCount() const override { return Surface() ? int(Surface()->Objects().size()) : 0; }

    QAccessibleInterface *child(int index) const override {
        SkinSurface *surface = Surface();
        if (!surface || index < 0 || index >= childCount())
            return nullptr;
        if (m_generation != surface->Generation()) {
            DropChildren();
            m_generation = surface->Generation();
        }
        m_ids.resize(surface->Objects().size(), 0);
        QAccessible::Id &id = m_ids[size_t(index)];
        if (!id)
            id = QAccessible::registerAccessibleInterface(
                new SkinObjectAccessible(surface, surface->Objects()[size_t(index)].get()));
        return QAccessible::accessibleInterface(id);
    }

    int indexOfChild(const QAccessibleInterface *child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child)
                return i;
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override {
        SkinSurface *surface = Surface();
        if (!surface)
            return nullptr;
        SkinObject *object = surface->ObjectAt(surface->mapFromGlobal(QPoint(x, y)));
        return object ? child(surface->IndexOf(object)) : nullptr;
    }

    QAccessibleInterface *focusChild() const override {
        SkinSurface *surface = Surface();
        if (!surface || !surface->hasFocus() || !surface->FocusObject())
            return nullptr;
        return child(surface->IndexOf(surface->FocusObject()));
    }

    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = QStringLiteral("Player controls");
        return text;
    }

    void DropChildren() const {
        for (QAccessible::Id id : m_ids)
            if (id)
                QAccessible::deleteAccessibleInterface(id);
        m_ids.clear();
    }

private:
    SkinSurface *Surface() const { return static_cast<SkinSurface *>(widget()); }

    mutable std::vector<QAccessible::Id> m_ids; // per object index; 0 until asked for
    mutable int m_generation = 0;
};

QAccessibleInterface *SurfaceFactory(const QString &className, QObject *object) {
    if (className == QLatin1String("SkinSurface") && object && object->isWidgetType())
        return new SkinSurfaceAccessible(static_cast<SkinSurface *>(object));
    return nullptr;
}

void Send(QAccessibleEvent &event) { QAccessible::updateAccessibility(&event); }

} // namespace

namespace SkinAccessible {

void Install() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(SurfaceFactory);
}

void Announce(SkinSurface *surface, const SkinObject *object, Change change) {
    if (!surface || !QAccessible::isActive())
        return;
    const int index = surface->IndexOf(object);
    if (index < 0)
        return;
    switch (change) {
    case Change::Text: {
        QAccessibleEvent event(surface, QAccessible::NameChanged);
        event.setChild(index);
        Send(event);
        break;
    }
    case Change::Position: {
        QAccessibleValueChangeEvent event(surface, object->GetBarPosition());
        event.setChild(index);
        Send(event);
        break;
    }
    case Change::Checked: {
        QAccessible::State changed;
        if (KindOf(*object) == Kind::Tab)
            changed.selected = true;
        else
            changed.checked = true;
        QAccessibleStateChangeEvent event(surface, changed);
        event.setChild(index);
        Send(event);
        // A two-state button's name says what it does next (Play, Pause).
        QAccessibleEvent named(surface, QAccessible::NameChanged);
        named.setChild(index);
        Send(named);
        break;
    }
    }
}

void AnnounceFocus(SkinSurface *surface, const SkinObject *object) {
    if (!surface || !object || !QAccessible::isActive())
        return;
    // From the event loop: when the surface itself takes the focus, Qt reports the surface
    // after its focus-in handler ran, and the object must be the last word.
    const QPointer<SkinSurface> guarded = surface;
    QTimer::singleShot(0, surface, [guarded] {
        if (!guarded || !guarded->hasFocus() || !guarded->FocusObject())
            return;
        const int index = guarded->IndexOf(guarded->FocusObject());
        if (index < 0)
            return;
        QAccessibleEvent event(guarded.data(), QAccessible::Focus);
        event.setChild(index);
        Send(event);
    });
}

void AnnounceReplaced(SkinSurface *surface) {
    if (!surface || !QAccessible::isActive())
        return;
    QAccessibleEvent event(surface, QAccessible::ObjectReorder);
    Send(event);
}

} // namespace SkinAccessible
