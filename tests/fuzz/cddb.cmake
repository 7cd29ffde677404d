tunvira_fuzz(cddb LIBS Qt6::Core)
# Built from source so the fuzzer sees coverage of the parsers themselves.
target_sources(fuzz_cddb PRIVATE ${CMAKE_SOURCE_DIR}/src/engines/suite/FreeDBInformation2.cpp
  ${CMAKE_SOURCE_DIR}/src/engines/suite/FreeDBInformation2.h)
