tunvira_fuzz(track_file LIBS tv_core Qt6::Core)
target_sources(fuzz_track_file PRIVATE ${CMAKE_SOURCE_DIR}/src/library/TrackFile.cpp
  ${CMAKE_SOURCE_DIR}/src/library/TrackRecord.cpp)
