import { defineConfig } from 'vitest/config';

export default defineConfig({
  esbuild: { jsx: 'automatic' },
  define: { __DEFAULT_RELAY_ORIGIN__: JSON.stringify('https://relay.example.com') },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
