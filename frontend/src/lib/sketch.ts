import type { AppConfigStatus } from '../types';

// Records as the unit tests write them: only the members a case is about.
// The page's rules read every member of a program record defensively (an
// absent one counts as empty, 0 or null), so a case may leave out the rest
// or write null for it.
export type Sketch<T> = T extends (infer U)[]
  ? Sketch<U>[]
  : T extends object
    ? { [K in keyof T]?: Sketch<T[K]> | null }
    : T;

export function sketch<T>(value: Sketch<T>): T;
export function sketch<T>(value: Sketch<T> | null): T | null;
export function sketch<T>(value: Sketch<T> | null): T | null {
  return value as T | null;
}

// A tool card's status as the program sends it for Claude Desktop, detected
// and checked; a case changes the members it is about.
export const sketchTool = (over: Partial<AppConfigStatus> = {}): AppConfigStatus =>
  sketch<AppConfigStatus>({
    id: 'claude_desktop',
    name: 'Claude 桌面端',
    category: '桌面客户端',
    detected: true,
    check_status: 'ok',
    can_restart: true,
    default_model: 'claude-sonnet-4-5',
    logo: 'claude',
    feeds_gateway: true,
    ...over,
  });
