#include "engines/skin/Skin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QResource>
#include <QWidget>

#include "engines/skin/SkinAccessible.h"
#include "engines/skin/SkinBundle.h"
#include "engines/skin/SkinSurface.h"

namespace {

// Largest skin file accepted; a real skin is well under a megabyte.
constexpr qint64 kMaxSkinFileBytes = 64 * 1024 * 1024;
const QString kLayoutName = QStringLiteral("skin.json");

int g_rootCounter = 0;

} // namespace

SkinObject::SkinObject(const SkinObjectSpec &spec, SkinSurface *surface)
    : m_spec(spec), m_rect(spec.Rect), m_surface(surface), m_text(spec.Text), m_position(spec.Position),
      m_checked(spec.Checked) {}

ISkinText *SkinObject::QueryText() {
    return m_spec.Kind == SkinObjectKind::Text ? this : nullptr;
}

ISkinBar *SkinObject::QueryBar() {
    return m_spec.Kind == SkinObjectKind::Bar ? this : nullptr;
}

void SkinObject::SetObjectText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    SkinAccessible::Announce(m_surface, this, SkinAccessible::Change::Text);
}

void SkinObject::RedrawObject() {
    if (m_surface)
        m_surface->RedrawObject(this);
}

void SkinObject::SetBarPosition(int position) {
    const int clamped = std::clamp(position, m_spec.Minimum, m_spec.Maximum);
    if (clamped == m_position)
        return;
    m_position = clamped;
    RedrawObject();
    SkinAccessible::Announce(m_surface, this, SkinAccessible::Change::Position);
}

void SkinObject::SetAlternate(bool alternate) {
    if (alternate == m_alternate)
        return;
    m_alternate = alternate;
    RedrawObject();
    SkinAccessible::Announce(m_surface, this, SkinAccessible::Change::Checked);
}

QString SkinObject::CurrentTip() const {
    return m_alternate && !m_spec.AltTip.isEmpty() ? m_spec.AltTip : m_spec.Tip;
}

void SkinObject::SetChecked(bool checked) {
    if (checked == m_checked)
        return;
    m_checked = checked;
    RedrawObject();
    SkinAccessible::Announce(m_surface, this, SkinAccessible::Change::Checked);
}

SkinnedWindow::SkinnedWindow(TSkin *skin, QWidget *window)
    : m_skin(skin), m_window(window), m_surface(new SkinSurface(skin, this, window)) {
    m_surface->show();
}

SkinnedWindow::~SkinnedWindow() {
    delete m_surface.data();
}

ISkinObject *SkinnedWindow::FindObject(const QString &name) const { return Object(name); }

SkinObject *SkinnedWindow::Object(const QString &name) const {
    for (const auto &object : m_objects)
        if (object->GetObjectName() == name)
            return object.get();
    return nullptr;
}

void SkinnedWindow::CheckObject(SkinObject *object) {
    if (!object)
        return;
    object->SetChecked(true);
    if (object->Spec().Group.isEmpty())
        return;
    for (const auto &other : m_objects)
        if (other.get() != object && other->Spec().Group == object->Spec().Group)
            other->SetChecked(false);
}

void SkinnedWindow::Select(const SkinSpec *spec) {
    m_surface->ResetPointerState();
    // Keep what the program set on objects that the new skin has too.
    std::vector<std::unique_ptr<SkinObject>> old = std::move(m_objects);
    m_objects.clear();
    m_spec = spec;
    for (const SkinObjectSpec &objectSpec : spec->Objects) {
        auto object = std::make_unique<SkinObject>(objectSpec, m_surface);
        for (const auto &previous : old) {
            if (previous->GetObjectName() != objectSpec.Name ||
                previous->Spec().Kind != objectSpec.Kind)
                continue;
            object->SetObjectText(previous->GetObjectText());
            object->SetBarPosition(previous->GetBarPosition());
            object->SetAlternate(previous->IsAlternate());
        }
        m_objects.push_back(std::move(object));
    }
    if (m_window && m_window->isWindow()) {
        // The skin's size is the least; a direction without a stretch line keeps it.
        m_window->setMinimumSize(spec->Size);
        m_window->setMaximumSize(spec->Stretch.x() >= 0 ? QWIDGETSIZE_MAX : spec->Size.width(),
                                 spec->Stretch.y() >= 0 ? QWIDGETSIZE_MAX : spec->Size.height());
        // A window opens at the skin's size; one on screen keeps what the user made it.
        if (!m_window->isVisible())
            m_window->resize(spec->Size);
    }
    Fit();
    m_surface->SkinChanged();
}

QSize SkinnedWindow::Extra() const {
    if (!m_spec || !m_window)
        return QSize(0, 0);
    const QSize size = m_window->size();
    return QSize(m_spec->Stretch.x() >= 0 ? std::max(0, size.width() - m_spec->Size.width()) : 0,
                 m_spec->Stretch.y() >= 0 ? std::max(0, size.height() - m_spec->Size.height()) : 0);
}

void SkinnedWindow::Fit() {
    if (!m_spec || !m_window)
        return;
    const QSize extra = Extra();
    for (const auto &object : m_objects)
        object->Place(StretchRect(object->Spec().Rect, m_spec->Stretch, extra));
    const QSize by = extra - m_childrenExtra;
    if (by.isNull())
        return;
    // Children sit in window pixels: a line left of (above) the stretch line stays put, so
    // their edges beyond it are told apart the same way at every size.
    for (QObject *child : m_window->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget == m_surface || widget->isWindow())
            continue;
        const QRect r = widget->geometry();
        const int left = StretchEdge(r.left(), m_spec->Stretch.x(), by.width());
        const int top = StretchEdge(r.top(), m_spec->Stretch.y(), by.height());
        const int right = StretchEdge(r.left() + r.width(), m_spec->Stretch.x(), by.width());
        const int bottom = StretchEdge(r.top() + r.height(), m_spec->Stretch.y(), by.height());
        widget->setGeometry(left, top, right - left, bottom - top);
    }
    m_childrenExtra = extra;
}

TSkin::TSkin(QObject *parent) : QObject(parent) {}

TSkin::~TSkin() {
    qDeleteAll(m_windows);
    m_windows.clear();
    UnregisterBundle();
}

void TSkin::UnregisterBundle() {
    if (!m_root.isEmpty())
        QResource::unregisterResource(reinterpret_cast<const uchar *>(m_bundle.constData()),
                                      m_root);
    m_root.clear();
    m_bundle.clear();
}

bool TSkin::LoadSkinFile(const QString &path) {
    auto fail = [&](const QString &why) {
        m_error = QStringLiteral("The skin file \"%1\" cannot be used: %2.")
                      .arg(QDir::toNativeSeparators(path), why);
        return false;
    };
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("it does not exist"));
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    if (file.size() > kMaxSkinFileBytes)
        return fail(QStringLiteral("it is too large"));
    QByteArray bundle = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    if (const QString damage = CheckResourceBundle(bundle); !damage.isEmpty())
        return fail(damage);

    const QString root = QStringLiteral("/tunvira-skin-%1").arg(++g_rootCounter);
    if (!QResource::registerResource(reinterpret_cast<const uchar *>(bundle.constData()), root))
        return fail(QStringLiteral("it is not a skin bundle"));
    auto unregister = [&] {
        QResource::unregisterResource(reinterpret_cast<const uchar *>(bundle.constData()), root);
    };

    QFile layoutFile(QLatin1Char(':') + root + QLatin1Char('/') + kLayoutName);
    if (!layoutFile.open(QIODevice::ReadOnly)) {
        unregister();
        return fail(QStringLiteral("it holds no %1").arg(kLayoutName));
    }
    SkinLayoutResult layout = ParseSkinLayout(layoutFile.readAll());
    if (!layout.Error.isEmpty()) {
        unregister();
        return fail(QStringLiteral("in %1, %2").arg(kLayoutName, layout.Error));
    }

    QHash<QString, std::shared_ptr<SkinImage>> images;
    for (const QString &imagePath : layout.Images) {
        QFile imageFile(QLatin1Char(':') + root + QLatin1Char('/') + imagePath);
        if (imagePath.contains(QLatin1String("..")) || !imageFile.open(QIODevice::ReadOnly)) {
            unregister();
            return fail(QStringLiteral("the image \"%1\" is missing").arg(imagePath));
        }
        QString imageError;
        auto image = SkinImage::FromBytes(imagePath, imageFile.readAll(), imageError);
        if (!image) {
            unregister();
            return fail(imageError);
        }
        images.insert(imagePath, image);
    }

    // Every check passed: switch over, re-selecting each window's skin by name.
    QHash<QWidget *, QString> selected;
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it)
        selected.insert(it.key(), it.value()->SkinName());
    m_skins = std::move(layout.Skins);
    m_images = std::move(images);
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
        const SkinSpec *spec = FindSkin(selected.value(it.key()));
        it.value()->Select(spec ? spec : &m_skins.front());
    }
    UnregisterBundle();
    m_bundle = std::move(bundle);
    m_root = root;
    m_error.clear();
    return true;
}

QStringList TSkin::SkinNames() const {
    QStringList names;
    for (const SkinSpec &skin : m_skins)
        names << skin.Name;
    return names;
}

const SkinSpec *TSkin::FindSkin(const QString &name) const {
    for (const SkinSpec &skin : m_skins)
        if (skin.Name == name)
            return &skin;
    return nullptr;
}

const SkinImage *TSkin::Image(const QString &path) const {
    if (path.isEmpty())
        return nullptr;
    return m_images.value(path).get();
}

QPixmap TSkin::RenderIcon(const QString &path, const QSize &size, const QColor &ink,
                          qreal ratio) const {
    const SkinImage *image = Image(path);
    if (!image || size.isEmpty())
        return QPixmap();
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    image->DrawTinted(painter, QRectF(QPointF(0, 0), QSizeF(size)), ink);
    return pixmap;
}

void TSkin::SkinWindow(QWidget *window) {
    if (!window || m_windows.contains(window))
        return;
    if (window->isWindow() && !window->isVisible())
        window->setWindowFlag(Qt::FramelessWindowHint);
    auto *skinned = new SkinnedWindow(this, window);
    m_windows.insert(window, skinned);
    connect(window, &QObject::destroyed, this, [this, window] { ForgetWindow(window); });
    if (!m_skins.empty())
        skinned->Select(&m_skins.front());
}

bool TSkin::SelectWindowSkin(QWidget *window, const QString &skinName) {
    SkinnedWindow *skinned = GetWindowSkin(window);
    const SkinSpec *spec = FindSkin(skinName);
    if (!skinned || !spec)
        return false;
    skinned->Select(spec);
    return true;
}

SkinnedWindow *TSkin::GetWindowSkin(QWidget *window) const { return m_windows.value(window); }

void TSkin::ForgetWindow(QWidget *window) {
    // The surface died with the window's children.
    delete m_windows.take(window);
}
