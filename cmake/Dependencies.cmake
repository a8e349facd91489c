# Outside libraries, all from Debian's packages (tools/bootstrap.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(nlohmann_json 3 REQUIRED)

# The package reports the version of the SQLite it is built on; tools/bootstrap.sh checks for 4.x.
pkg_check_modules(SQLCIPHER REQUIRED IMPORTED_TARGET sqlcipher)
pkg_check_modules(TOMCRYPT REQUIRED IMPORTED_TARGET libtomcrypt)
find_package(ZLIB REQUIRED)
find_package(EXPAT REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(WEBP IMPORTED_TARGET libwebp)
find_package(CURL REQUIRED)
# SQLCipher's own crypto library, whose exit cleanup the program turns off.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(Boost 1.81 CONFIG COMPONENTS headers)
find_package(benchmark QUIET)
find_package(Qt6 QUIET COMPONENTS Core Gui Widgets PrintSupport)
