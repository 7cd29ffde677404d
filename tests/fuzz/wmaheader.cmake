tunvira_fuzz(wmaheader LIBS tv_core Qt6::Core)
target_sources(fuzz_wmaheader PRIVATE ${CMAKE_SOURCE_DIR}/src/library/WmaInfoReader.cpp)
target_sources(fuzz_wmaheader PRIVATE ${CMAKE_SOURCE_DIR}/src/core/AsfObjects.cpp)
