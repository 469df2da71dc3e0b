# The server's targets: command handling over a real store, photo decoding, admin product
# pictures.
pailpop_fuzz_target(NAME fuzz_services_command SOURCES services/command_fuzz.cpp
                    LIBS pailpop_services nlohmann_json::nlohmann_json)
pailpop_fuzz_target(NAME fuzz_services_photo SOURCES services/photo_fuzz.cpp LIBS pailpop_services)
pailpop_fuzz_target(NAME fuzz_services_product_picture SOURCES services/product_picture_fuzz.cpp
                    LIBS pailpop_services)
