# Every third-party library comes from Debian's packages.
find_package(Threads REQUIRED)
find_package(Protobuf 3.21 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZMQ REQUIRED IMPORTED_TARGET libzmq)
find_package(Boost 1.74 REQUIRED COMPONENTS thread system)
find_package(Poco REQUIRED COMPONENTS Foundation Net)
if(LF_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(LF_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
pkg_check_modules(DNSSD IMPORTED_TARGET avahi-compat-libdns_sd)

# cppzmq is header-only.
add_library(lf_zmq INTERFACE)
target_link_libraries(lf_zmq INTERFACE PkgConfig::ZMQ)

add_library(lf_boost INTERFACE)
target_link_libraries(lf_boost INTERFACE Boost::thread Boost::system)
target_compile_definitions(lf_boost INTERFACE BOOST_BIND_GLOBAL_PLACEHOLDERS)
