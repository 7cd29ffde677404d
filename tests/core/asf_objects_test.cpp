#include "core/AsfObjects.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// One object: a GUID whose first byte is `tag`, a stated size, and `body` bytes.
QByteArray Object(char tag, quint64 statedSize, int body) {
    QByteArray o(16, tag);
    char size[8];
    qToLittleEndian<quint64>(statedSize, size);
    o.append(size, 8);
    o.append(QByteArray(body, 'x'));
    return o;
}

TEST(AsfObjects, WalkStopsAtTheFirstObjectThatDoesNotFit) {
    struct Case {
        const char *name;
        QByteArray bytes;
        quint32 maxCount;
        AsfObjects::End end;
        QByteArray visited; // first GUID byte of each object handed out
    };
    const Case cases[] = {
        {"two whole objects", Object('a', 24, 0) + Object('b', 30, 6), UINT32_MAX,
         AsfObjects::End::Complete, "ab"},
        {"count reached before the bytes end", Object('a', 24, 0) + Object('b', 24, 0), 1,
         AsfObjects::End::Complete, "a"},
        {"a short tail", Object('a', 24, 0) + QByteArray(10, 'z'), UINT32_MAX,
         AsfObjects::End::Fragment, "a"},
        {"size below its head", Object('a', 24, 0) + Object('b', 23, 0), UINT32_MAX,
         AsfObjects::End::Broken, "a"},
        {"size past the end", Object('a', 1000, 8), UINT32_MAX, AsfObjects::End::Broken, ""},
        {"size that wraps", Object('a', ~quint64(0), 8), UINT32_MAX, AsfObjects::End::Broken, ""},
    };
    for (const Case &c : cases) {
        QByteArray visited;
        const auto end = AsfObjects::Walk(c.bytes, 0, c.bytes.size(), c.maxCount,
                                          [&](const AsfObjects::Object &o) {
                                              visited += o.id.at(0);
                                              EXPECT_EQ(quint64(o.body.size()) + 24, o.size);
                                              return true;
                                          });
        EXPECT_EQ(int(end), int(c.end)) << c.name;
        EXPECT_EQ(visited, c.visited) << c.name;
    }
    const QByteArray one = Object('a', 24, 0);
    EXPECT_EQ(AsfObjects::Walk(one, 0, one.size() + 1, UINT32_MAX, [](auto &) { return true; }),
              AsfObjects::End::Broken);
    EXPECT_EQ(AsfObjects::Walk(one, 0, one.size(), UINT32_MAX, [](auto &) { return false; }),
              AsfObjects::End::Stopped);
}

TEST(AsfObjects, GuidIsStoredWithItsFirstGroupsLittleEndian) {
    EXPECT_EQ(AsfObjects::Header().toHex(), QByteArray("3026b2758e66cf11a6d900aa0062ce6c"));
}

} // namespace
