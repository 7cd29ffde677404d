# The tag scan's sources are compiled into the target so libFuzzer sees their coverage (TagLib's
# own parsing, the fallback for rare ID3v2 frames, runs from the system library).
tunvira_fuzz(tag_scan LIBS tv_core Qt6::Core PkgConfig::TAGLIB)
target_sources(fuzz_tag_scan PRIVATE ${CMAKE_SOURCE_DIR}/src/engines/suite/TagScan.cpp
  ${CMAKE_SOURCE_DIR}/src/engines/suite/TagParse.cpp ${CMAKE_SOURCE_DIR}/src/engines/suite/Genres.cpp)
