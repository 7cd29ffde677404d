#include "radio/StarterStations.h"

#include "core/AtomicFile.h"

#include <QFileInfo>

namespace StarterStations {

const std::vector<StationRecord> &All() {
    // Long-running public stations whose direct addresses are published and fit the 50-byte
    // field; an address that would be cut is useless, so such stations are left out.
    static const std::vector<StationRecord> kStations = {
        {"https://somafm.com/", "http://ice1.somafm.com/dronezone-128-mp3", "Electronic, Ambient",
         "SomaFM Drone Zone"},
        {"https://somafm.com/", "http://ice1.somafm.com/groovesalad-128-mp3", "Electronic, Downtempo",
         "SomaFM Groove Salad"},
        {"https://somafm.com/", "http://ice1.somafm.com/beatblender-128-mp3", "Electronic, House",
         "SomaFM Beat Blender"},
        {"https://somafm.com/", "http://ice1.somafm.com/bagel-128-mp3", "Alternative",
         "SomaFM BAGeL Radio"},
        {"https://kexp.org/", "https://kexp-mp3-128.streamguys1.com/kexp128.mp3", "Alternative, College",
         "KEXP 90.3 Seattle"},
        {"https://somafm.com/", "http://ice1.somafm.com/bootliquor-320-mp3", "Americana",
         "SomaFM Boot Liquor"},
        {"https://somafm.com/", "http://ice1.somafm.com/sonicuniverse-192-mp3", "Jazz",
         "SomaFM Sonic Universe"},
        {"https://www.radioswissclassic.ch/", "https://stream.srg-ssr.ch/m/rsc_de/mp3_128",
         "Classical", "Radio Swiss Classic"},
        {"https://somafm.com/", "http://ice5.somafm.com/reggae-128-aac", "World, Reggae/Island",
         "SomaFM Reggae"},
        {"https://www.npr.org/", "https://npr-ice.streamguys1.com/live.mp3", "Spoken, Talk",
         "NPR 24 Hour Program Stream"},
        {"https://radioparadise.com/", "http://stream.radioparadise.com/mp3-192", "Other/Mixed, Eclectic",
         "Radio Paradise"},
        {"https://wfmu.org/", "http://stream0.wfmu.org/freeform-128k", "Other/Mixed, Eclectic",
         "WFMU Freeform Radio"},
    };
    return kStations;
}

bool CreateIfMissing(const QString &path) {
    if (QFileInfo::exists(path))
        return false;
    QByteArray content;
    for (const StationRecord &station : All())
        content += station.ToBytes();
    AtomicFile::Replace(path, content);
    return true;
}

} // namespace StarterStations
