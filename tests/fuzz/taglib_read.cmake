# The tag component's own sources are compiled into the target so the fuzzer sees their
# branches (the library build is not instrumented).
tunvira_fuzz(taglib_read LIBS tv_core Qt6::Core PkgConfig::FFMPEG PkgConfig::TAGLIB)
target_sources(fuzz_taglib_read PRIVATE
  ${CMAKE_SOURCE_DIR}/src/engines/suite/AudioInformation2.cpp
  ${CMAKE_SOURCE_DIR}/src/engines/suite/AudioInformation2.h
  ${CMAKE_SOURCE_DIR}/src/engines/suite/AudioFacts.cpp
  ${CMAKE_SOURCE_DIR}/src/engines/suite/TagFields.cpp
  ${CMAKE_SOURCE_DIR}/src/engines/suite/TagFileCheck.cpp
  ${CMAKE_SOURCE_DIR}/src/core/AsfObjects.cpp
  ${CMAKE_SOURCE_DIR}/src/engines/suite/WavTagAppend.cpp
  ${CMAKE_SOURCE_DIR}/src/engines/suite/Genres.cpp
  ${CMAKE_SOURCE_DIR}/src/engines/suite/FfmpegInput.cpp
  ${CMAKE_SOURCE_DIR}/src/engines/suite/WorkCopy.cpp)
