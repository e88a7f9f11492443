import { defineConfig } from 'vite';

// The relay's default origin is a build-time setting of the program; the
// CMake build hands the same value in, so the sign-in form and the program's
// session store start from one origin.
const defaultRelayOrigin = process.env.QV_DEFAULT_RELAY_ORIGIN || 'https://relay.example.com';

export default defineConfig({
  // Absolute asset paths: the page is served at the root of both the
  // window's own scheme and the loopback server, and its URL carries a query.
  base: '/',
  esbuild: { jsx: 'automatic' },
  define: {
    __DEFAULT_RELAY_ORIGIN__: JSON.stringify(defaultRelayOrigin),
  },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    // The tool logos stay files of their own; everything else is one script
    // and one stylesheet.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    sourcemap: false,
    emptyOutDir: true,
  },
});
