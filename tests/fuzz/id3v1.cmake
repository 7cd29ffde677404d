# The reader's source is compiled into the target so libFuzzer sees its coverage.
tunvira_fuzz(id3v1 LIBS tv_core Qt6::Core)
target_sources(fuzz_id3v1 PRIVATE ${CMAKE_SOURCE_DIR}/src/library/Id3v1Reader.cpp
  ${CMAKE_SOURCE_DIR}/src/engines/suite/Genres.cpp)
