tunvira_fuzz(icy LIBS Qt6::Core)
# Built from source so the fuzzer sees coverage of the parsers themselves.
target_sources(fuzz_icy PRIVATE ${CMAKE_SOURCE_DIR}/src/engines/output/Icy.cpp
  ${CMAKE_SOURCE_DIR}/src/engines/output/StreamText.cpp)
