# Orrery.dll: the component as a Windows in-process server. The same sources
# as liborrery.so, dispatch included: it serves the members from the
# compiled-in description once the type library is registered, with the
# conventions script engines rely on (the system's ITypeInfo::Invoke under
# Wine refuses a script's by-reference VARIANT for an [out] int*).
# Self-registration registers the system type library (widl compiles
# windows/orrery.idl; the resource script embeds it), and the module has a
# DLL entry point.
set(component_dir ${CMAKE_CURRENT_SOURCE_DIR})
file(GLOB sources CONFIGURE_DEPENDS ${component_dir}/*.cpp)
list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
list(APPEND sources ${component_dir}/windows/module_windows.cpp)
add_library(orrery_component STATIC ${sources})
target_include_directories(orrery_component PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(orrery_component PUBLIC
  orrery_certsvc orrery_rsa orrery_x509 orrery_der orrery_crypto orrery_platform)

# The type library. stdole2.tlb and the system IDL files come from Wine's
# development files; mingw-w64 ships neither.
set(ORRERY_WINE_IDL_DIR /usr/include/wine/wine/windows CACHE PATH "oaidl.idl, ocidl.idl")
set(ORRERY_STDOLE_DIR /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH "stdole2.tlb")
set(tlb ${CMAKE_CURRENT_BINARY_DIR}/orrery.tlb)
add_custom_command(OUTPUT ${tlb}
  COMMAND ${ORRERY_WIDL} ${ORRERY_WIDL_TARGET_FLAG} -I ${ORRERY_WINE_IDL_DIR}
          -L ${ORRERY_STDOLE_DIR} -t -o ${tlb} ${component_dir}/windows/orrery.idl
  DEPENDS ${component_dir}/windows/orrery.idl
  COMMENT "Compiling the type library")
add_custom_target(orrery_type_library DEPENDS ${tlb})

enable_language(RC)
add_library(orrery SHARED
  ${component_dir}/windows/orrery.def
  ${component_dir}/windows/orrery.rc)
add_dependencies(orrery orrery_type_library)
set_source_files_properties(${component_dir}/windows/orrery.rc PROPERTIES
  OBJECT_DEPENDS ${tlb})
target_include_directories(orrery PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
set_target_properties(orrery PROPERTIES
  OUTPUT_NAME Orrery
  PREFIX ""
  LINKER_LANGUAGE CXX)
target_link_libraries(orrery PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,orrery_component>")
# Everything but the system's DLLs is linked in (the GCC, C++ and thread
# runtimes); --kill-at leaves the 32-bit entry points undecorated.
target_link_options(orrery PRIVATE -static "LINKER:--kill-at" "LINKER:--no-undefined")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The .def names the stdcall entry points without their @n suffix, on
  # purpose.
  target_link_options(orrery PRIVATE "LINKER:--enable-stdcall-fixup")
endif()
