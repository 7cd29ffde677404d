tunvira_fuzz(playlist LIBS Qt6::Core)
# Built from source so the fuzzer sees coverage of the parser itself.
target_sources(fuzz_playlist PRIVATE ${CMAKE_SOURCE_DIR}/src/radio/Playlist.cpp)
