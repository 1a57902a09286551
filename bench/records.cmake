# The socket messages: read a ServerMessage line, write a pose ClientMessage.
kx_add_bench(bench_ipc_messages SOURCES ipc_messages.cpp LIBS kx::ipc_messages)
