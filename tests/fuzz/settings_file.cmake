# The parsers' sources are compiled into the targets so a fuzz build needs only tv_core.
tunvira_fuzz(settings_file LIBS tv_core Qt6::Core)
target_sources(fuzz_settings_file PRIVATE ${CMAKE_SOURCE_DIR}/src/settings/SettingsStore.cpp)
