import { defineConfig } from 'vitest/config';
import { buildDefines } from './build_settings.mjs';

export default defineConfig({
  esbuild: { jsx: 'automatic' },
  define: buildDefines(false),
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
