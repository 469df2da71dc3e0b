# The store's inputs from outside: the products list and the pictures it names.
pailpop_fuzz_target(NAME fuzz_store_products SOURCES store_products_fuzz.cpp LIBS pailpop_app)
pailpop_fuzz_target(NAME fuzz_picture SOURCES picture_fuzz.cpp LIBS pailpop_app)
