# The tests of vellmar-dat decode the PNG files it writes and check its page builder directly.
target_link_libraries(${target} PRIVATE vellmar_export PNG::PNG)
