tunvira_fuzz(station_directory LIBS tv_core Qt6::Core)
# Built from source so the fuzzer sees coverage of the answer parser and the record mapping.
target_sources(fuzz_station_directory PRIVATE ${CMAKE_SOURCE_DIR}/src/radio/StationDirectory.cpp
  ${CMAKE_SOURCE_DIR}/src/radio/StationFile.cpp)
