#pragma once

#include "core/SharedCommands.h"
#include "engines/suite/AudioInformation2.h"

#include <memory>

// The tag editor's component when the main window wired one, so the tag version chosen there
// reaches every file written; else (a pane used alone) one of the caller's own, made on first use.
inline AudioInformation2 &SharedTagComponent(const SharedCommands &commands,
                                             std::unique_ptr<AudioInformation2> &own) {
    if (commands.TagComponent)
        if (AudioInformation2 *shared = commands.TagComponent())
            return *shared;
    if (!own)
        own = std::make_unique<AudioInformation2>();
    return *own;
}
