// The skin as assistive tools see it, in process: each object of the built skin is a child of
// the surface with its role, a name and its place; its press and value act as the pointer and
// keys do.
#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "engines/skin/Skin.h"
#include "engines/skin/SkinSurface.h"

namespace {

const QString kSkinFile = QStringLiteral(TUNVIRA_BUILD_DIR "/mp3enc.dll");

class SkinAccessibleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_skin.LoadSkinFile(kSkinFile)) << m_skin.ErrorText().toStdString();
        m_skin.SkinWindow(&m_window);
        ASSERT_TRUE(m_skin.SelectWindowSkin(&m_window, QStringLiteral("tunvira")));
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        m_surface = m_window.findChild<SkinSurface *>();
        ASSERT_NE(m_surface, nullptr);
        m_pane = QAccessible::queryAccessibleInterface(m_surface);
        ASSERT_NE(m_pane, nullptr);
    }

    SkinnedWindow *Skinned() { return m_skin.GetWindowSkin(&m_window); }

    // The accessible child that speaks for the named object.
    QAccessibleInterface *Child(const QString &name) {
        SkinObject *object = Skinned()->Object(name);
        return object ? m_pane->child(m_surface->IndexOf(object)) : nullptr;
    }

    TSkin m_skin;
    QWidget m_window;
    SkinSurface *m_surface = nullptr;
    QAccessibleInterface *m_pane = nullptr;
};

TEST_F(SkinAccessibleTest, EveryObjectIsAChildWithRoleNameAndPlace) {
    const auto &objects = Skinned()->Objects();
    ASSERT_EQ(m_pane->childCount(), int(objects.size()));
    for (int i = 0; i < m_pane->childCount(); ++i) {
        const SkinObject &object = *objects[size_t(i)];
        SCOPED_TRACE(object.GetObjectName().toStdString());
        QAccessibleInterface *child = m_pane->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_TRUE(child->isValid());
        EXPECT_EQ(child->parent(), m_pane);
        EXPECT_EQ(m_pane->indexOfChild(child), i);
        EXPECT_FALSE(child->text(QAccessible::Name).trimmed().isEmpty());
        EXPECT_EQ(child->rect(),
                  QRect(m_surface->mapToGlobal(object.Rect().topLeft()), object.Rect().size()));
        EXPECT_EQ(m_pane->childAt(child->rect().center().x(), child->rect().center().y()), child);
        QAccessible::Role expected = QAccessible::Button;
        if (object.Spec().Kind == SkinObjectKind::Text)
            expected = QAccessible::StaticText;
        else if (object.Spec().Kind == SkinObjectKind::Bar)
            expected = QAccessible::Slider;
        else if (!object.Spec().Group.isEmpty())
            expected = QAccessible::PageTab;
        EXPECT_EQ(child->role(), expected);
        EXPECT_EQ(child->actionInterface() != nullptr,
                  object.Spec().Kind == SkinObjectKind::Button);
        EXPECT_EQ(child->valueInterface() != nullptr, object.Spec().Kind == SkinObjectKind::Bar);
    }
    // Names come from the tips, the labels, or what a text shows.
    EXPECT_EQ(Child("btnstop")->text(QAccessible::Name), QStringLiteral("Stop"));
    EXPECT_EQ(Child("file")->text(QAccessible::Name), QStringLiteral("File"));
    EXPECT_EQ(Child("labtitle")->text(QAccessible::Name), QStringLiteral("Now playing"));
    Skinned()->Object("labtitle")->SetObjectText(QStringLiteral("Morning Tone"));
    EXPECT_EQ(Child("labtitle")->text(QAccessible::Name), QStringLiteral("Morning Tone"));
}

TEST_F(SkinAccessibleTest, PressActsAsAClickAndStatesFollowTheWindow) {
    QSignalSpy clicks(&m_skin, &TSkin::OnClick);
    QAccessibleInterface *play = Child("btnplay");
    ASSERT_NE(play->actionInterface(), nullptr);
    EXPECT_TRUE(play->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
    play->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press waits for the event loop, so a tool is answered before a menu or dialog opens.
    EXPECT_EQ(clicks.size(), 0);
    QTRY_COMPARE(clicks.size(), 1);
    EXPECT_EQ(clicks[0][0].value<ISkinObject *>()->GetObjectName(), QStringLiteral("btnplay"));

    // Play is a two-state button: checked while the window shows Pause, and named by it.
    EXPECT_TRUE(play->state().checkable);
    EXPECT_FALSE(play->state().checked);
    Skinned()->Object("btnplay")->SetAlternate(true);
    EXPECT_TRUE(play->state().checked);
    EXPECT_TRUE(play->text(QAccessible::Name).startsWith(QStringLiteral("Pause")));

    // The view entries are page tabs; the entered view is the selected one, also after a press.
    EXPECT_TRUE(Child("radio")->state().selected);
    Child("rip")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(Child("rip")->state().selected);
    EXPECT_FALSE(Child("radio")->state().selected);
    EXPECT_EQ(clicks.last()[0].value<ISkinObject *>()->GetObjectName(), QStringLiteral("rip"));
}

TEST_F(SkinAccessibleTest, SettingAValueMovesTheBarAsTheKeysDo) {
    QSignalSpy tracks(&m_skin, &TSkin::OnScrollTrack);
    QSignalSpy ups(&m_skin, &TSkin::OnMouseUp);
    QAccessibleValueInterface *volume = Child("barv")->valueInterface();
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->minimumValue().toInt(), 0);
    EXPECT_EQ(volume->maximumValue().toInt(), 100);
    EXPECT_GT(volume->minimumStepSize().toInt(), 0);
    volume->setCurrentValue(37);
    EXPECT_EQ(Skinned()->Object("barv")->GetBarPosition(), 37);
    EXPECT_EQ(volume->currentValue().toInt(), 37);
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks[0][1].toInt(), 37);
    EXPECT_EQ(ups.size(), 1); // the seek bar listens to the release
    volume->setCurrentValue(500);
    EXPECT_EQ(volume->currentValue().toInt(), 100);

    QAccessibleValueInterface *seek = Child("bar")->valueInterface();
    EXPECT_EQ(seek->maximumValue().toInt(), 7500);
}

TEST_F(SkinAccessibleTest, FocusChildFollowsTheTabRingAndAStaleChildIsInvalid) {
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    m_surface->setFocus(Qt::TabFocusReason);
    QAccessibleInterface *first = m_pane->focusChild();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->state().focused);
    QTest::keyClick(m_surface, Qt::Key_Tab);
    QAccessibleInterface *second = m_pane->focusChild();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_FALSE(first->state().focused);
    EXPECT_TRUE(second->state().focused);

    // Reloading replaces the objects: a tool holding an old child gets nothing from it.
    ASSERT_TRUE(m_skin.LoadSkinFile(kSkinFile));
    EXPECT_FALSE(first->isValid());
    EXPECT_TRUE(first->text(QAccessible::Name).isEmpty());
    ASSERT_NE(Child("btnplay"), nullptr);
    EXPECT_TRUE(Child("btnplay")->isValid());
}

} // namespace
