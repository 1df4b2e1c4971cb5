# The glTF export's tests run vellmar-dat, read back the .glb files it writes, and hand every one
# to the Khronos glTF validator (web/validate-gltf.mjs under node, its package installed by
# scripts/install-web-deps). Without node the tests that validate fail; they never skip.
target_link_libraries(${target} PRIVATE vellmar_export PNG::PNG)
find_program(VELLMAR_NODE node)
target_compile_definitions(${target} PRIVATE VELLMAR_NODE_PATH="${VELLMAR_NODE}"
                                             VELLMAR_WEB_DIR="${PROJECT_SOURCE_DIR}/web")
