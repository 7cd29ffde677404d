tunvira_fuzz(oggcomments LIBS tv_core Qt6::Core)
target_sources(fuzz_oggcomments PRIVATE ${CMAKE_SOURCE_DIR}/src/library/OggCommentReader.cpp)
