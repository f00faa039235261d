// FIXME: the generation loop comes with the server spine.
int ServerMain(int argc, char **argv) {
    return 0;
}
