tunvira_fuzz(accuraterip LIBS tv_core Qt6::Core PkgConfig::CURL)
# Built from source so the fuzzer sees coverage of the entry parser itself.
target_sources(fuzz_accuraterip PRIVATE ${CMAKE_SOURCE_DIR}/src/engines/suite/AccurateRip.cpp
  ${CMAKE_SOURCE_DIR}/src/engines/output/UrlFetch.cpp ${CMAKE_SOURCE_DIR}/src/engines/output/CurlTransfer.cpp
  ${CMAKE_SOURCE_DIR}/src/engines/suite/AccurateRip.h)
