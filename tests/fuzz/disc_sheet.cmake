tunvira_fuzz(disc_sheet LIBS tv_core Qt6::Core)
# Built from source so the fuzzer sees coverage of the sheet reader itself.
target_sources(fuzz_disc_sheet PRIVATE ${CMAKE_SOURCE_DIR}/src/engines/suite/DiscImageSheet.cpp
  ${CMAKE_SOURCE_DIR}/src/engines/suite/DiscImageSheet.h)
