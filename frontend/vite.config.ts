import { defineConfig } from 'vite';
import { buildDefines } from './build_settings.mjs';

// The relay's default origin and the default support contacts are
// build-time settings of the program; the CMake build hands the same values
// in, so the sign-in form and the support screen agree with the program.

export default defineConfig({
  // Absolute asset paths: the page is served at the root of both the
  // window's own scheme and the loopback server, and its URL carries a query.
  base: '/',
  esbuild: { jsx: 'automatic' },
  define: buildDefines(),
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
