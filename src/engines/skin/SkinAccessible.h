#pragma once

class SkinObject;
class SkinSurface;

// The skin surface as seen by assistive tools (screen readers, AT-SPI clients): a pane whose
// children are the skin's objects, each with a role, a name and the actions the pointer and
// keys have on it. User-interface thread only.
namespace SkinAccessible {

// Makes every skin surface answer with its own interface; once per process, more calls are
// ignored.
void Install();

enum class Change {
    Text,     // a text object's text (its name)
    Position, // a bar's position (its value)
    Checked,  // a view entry checked, or a two-state button turned
};

// Tells the listening tools what changed on one object; nothing happens when none listens.
void Announce(SkinSurface *surface, const SkinObject *object, Change change);
// The keyboard focus moved to this object of a focused surface.
void AnnounceFocus(SkinSurface *surface, const SkinObject *object);
// The surface's objects were replaced (another skin selected).
void AnnounceReplaced(SkinSurface *surface);

} // namespace SkinAccessible
