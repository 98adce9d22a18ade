# Big-endian cross build: the unit suites run under qemu-user. OpenSSL, zlib, expat and
# libcrypt are Debian's s390x packages, which tools/install-deps unpacks into
# SORVIK_S390X_ROOT.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(SORVIK_S390X_ROOT /opt/sorvik-s390x CACHE PATH "Root of the s390x OpenSSL, zlib, expat and libcrypt")
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu ${SORVIK_S390X_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The cross compiler searches the host's /usr/include last, which holds the host's own
# OpenSSL headers: the root's come first (and its architecture's, as on a multiarch host).
foreach(lang C CXX)
  set(CMAKE_${lang}_STANDARD_INCLUDE_DIRECTORIES
      ${SORVIK_S390X_ROOT}/usr/include/s390x-linux-gnu ${SORVIK_S390X_ROOT}/usr/include)
endforeach()
# Libraries named without a path (crypt) are found there too, and found there when run.
set(sorvik_s390x_lib ${SORVIK_S390X_ROOT}/usr/lib/s390x-linux-gnu)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${sorvik_s390x_lib} -Wl,-rpath,${sorvik_s390x_lib}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-L${sorvik_s390x_lib} -Wl,-rpath,${sorvik_s390x_lib}")
# The emulated suites are run, not debugged: no debug information, which would take
# gigabytes and most of the link time (the code is the same).
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -DNDEBUG" CACHE STRING "")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)
# The tests' OpenSSL loads its providers from the root, not from the host's amd64 modules.
set(SORVIK_TEST_ENVIRONMENT
    OPENSSL_MODULES=${sorvik_s390x_lib}/ossl-modules)
