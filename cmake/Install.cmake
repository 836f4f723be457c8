# The CMake package (earshot::earshot) and the pkg-config file.
include(CMakePackageConfigHelpers)

set(EARSHOT_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/earshot")

install(EXPORT earshotTargets NAMESPACE earshot:: DESTINATION ${EARSHOT_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/earshotConfig.cmake.in
  ${CMAKE_BINARY_DIR}/earshotConfig.cmake INSTALL_DESTINATION ${EARSHOT_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/earshotConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/earshotConfig.cmake ${CMAKE_BINARY_DIR}/earshotConfigVersion.cmake
  DESTINATION ${EARSHOT_INSTALL_CMAKEDIR})

# The .pc files name their prefix relative to their own folder, so an installed tree can be
# moved: earshot for service clients, earshot-platform (headers only) for device modules.
file(RELATIVE_PATH EARSHOT_PC_TO_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
foreach(package earshot earshot-platform)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${package}.pc.in ${CMAKE_BINARY_DIR}/${package}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${package}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
