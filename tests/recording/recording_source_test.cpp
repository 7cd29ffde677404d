// The Options dialog's recording-source controls over the recorder component on the null
// device: the start-up fill and what choosing a line and moving the volume bar do.
#include "core/AppContext.h"
#include "engines/suite/AudioRecord2.h"
#include "recording/RecordingSource.h"
#include "settings/SettingsStore.h"
#include "settings/Tfm_setting.h"

#include <QComboBox>
#include <QSlider>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(RecordingSource, ControlsDriveTheRecorder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SettingsStore store(dir.filePath("temp.ini"));
    AppContext context;
    // The context holds only a pointer, so store is declared before the objects that use it and
    // outlives them.
    context.settings = &store;
    Tfm_setting dialog(context);
    AudioRecord2 recorder;
    RecordingSource source(context, dialog, recorder);

    // Must be stored before Fill, which selects the device by this value.
    store.WriteInteger("rd", "rd", 0);
    source.Fill();
    ASSERT_GE(dialog.cb_rdson->count(), 1) << "the playback line is always there";
    EXPECT_EQ(dialog.cb_rd->count(), recorder.GetDeviceCount() + 1);
    EXPECT_EQ(dialog.cb_rd->currentIndex(), 0) << "\"rd\" \"rd\" picks the device";

    const int last = dialog.cb_rdson->count() - 1;
    // A combo box signals only a change of index. Clearing the selection first makes choosing the
    // last line a change even when the list has a single entry that is already current.
    dialog.cb_rdson->setCurrentIndex(-1);
    dialog.cb_rdson->setCurrentIndex(last);
    EXPECT_EQ(recorder.GetLineName(), dialog.cb_rdson->itemText(last));
    EXPECT_TRUE(recorder.GetLineSelected());
    EXPECT_EQ(dialog.tb_rd->value(), recorder.GetLineVolume());

    // Picks a value the slider does not already have, since setting the same value again signals
    // nothing and the recorder would not be reached.
    const int target = dialog.tb_rd->value() == 20000 ? 30000 : 20000;
    dialog.tb_rd->setValue(target);
    EXPECT_NEAR(recorder.GetLineVolume(), target, 700) << "mixer steps may round";
}
