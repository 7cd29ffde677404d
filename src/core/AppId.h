#pragma once

// The one name the desktop knows Tunvira by: the desktop entry "<id>.desktop", the icon, the
// software-centre metadata, the window class, and the entry the media controls, the
// notifications and the file associations point to. Changing it orphans every user's
// associations, so it stays.
inline constexpr char kAppId[] = "org.tunvira.Tunvira";
