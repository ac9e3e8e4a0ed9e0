# nlohmann-json (Debian's nlohmann-json3-dev), header-only. A cross build cannot take the build
# machine's package as it stands (its include folder is /usr/include, full of the build
# machine's headers), so it gets a copy of the library's own folder and nothing else.
if(CMAKE_CROSSCOMPILING)
    find_path(MENDRIX_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp
              PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT MENDRIX_NLOHMANN_JSON_INCLUDE)
        message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
    endif()
    set(copy ${CMAKE_BINARY_DIR}/nlohmann-json/include)
    file(COPY ${MENDRIX_NLOHMANN_JSON_INCLUDE}/nlohmann DESTINATION ${copy})
    add_library(nlohmann_json INTERFACE)
    target_include_directories(nlohmann_json SYSTEM INTERFACE ${copy})
    add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
else()
    find_package(nlohmann_json 3.10 REQUIRED)
endif()
