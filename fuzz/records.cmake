# The socket messages: arbitrary bytes read as ServerMessage and
# ClientMessage, with a write/read round trip for whatever reads.
kx_add_fuzzer(fuzz_ipc_messages SOURCES ipc_messages.cpp LIBS kx::ipc_messages)
