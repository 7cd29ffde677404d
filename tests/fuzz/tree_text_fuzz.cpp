// Tree files ("treetext.txt", "tt.txt") come from disk: a bad line is refused with an error,
// anything read is a tree whose text form reads back to the same tree.
#include "core/TextTreeModel.h"
#include "core/TunviraError.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TextTreeModel tree;
    try {
        tree.FromText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const TunviraError &) {
        // The nodes read before the bad line stay and must form a sound tree.
    }
    const int count = tree.NodeCount();
    int walked = 0;
    for (QModelIndex node = tree.NodeAt(0); node.isValid(); node = tree.NextNode(node)) {
        FUZZ_CHECK(tree.AbsoluteIndexOf(node) == walked);
        ++walked;
    }
    FUZZ_CHECK(walked == count);
    const QByteArray text = tree.ToText();
    TextTreeModel again;
    again.FromText(text); // our own output never has a bad line
    FUZZ_CHECK(again.NodeCount() == count);
    FUZZ_CHECK(again.ToText() == text);
    return 0;
}
