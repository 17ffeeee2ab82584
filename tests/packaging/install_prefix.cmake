# cmake -DBUILD=<build folder> -DPREFIX=<folder> -P install_prefix.cmake: installs the build into
# PREFIX, emptied first so that nothing left from an earlier install can pass for a file installed now.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} COMMAND_ERROR_IS_FATAL ANY)
