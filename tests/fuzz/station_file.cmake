tunvira_fuzz(station_file LIBS tv_core Qt6::Core)
target_sources(fuzz_station_file PRIVATE ${CMAKE_SOURCE_DIR}/src/radio/StationFile.cpp)
